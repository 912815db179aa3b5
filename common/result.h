#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// An expected failure carried as a value: the message is what the host is shown. `reason` is for
// callers that act on the kind of failure: a value of the failing module's own enum, 0 where no
// caller asks.
struct Failure {
    QString message;
    int reason = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
    Result(Failure failure) : value_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const QString& error() const { return std::get<Failure>(value_).message; }
    const Failure& failure() const { return std::get<Failure>(value_); }
    template <class Reason>
    Reason reason() const {
        return static_cast<Reason>(std::get<Failure>(value_).reason);
    }

private:
    std::variant<T, Failure> value_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return failure_->message; }
    const Failure& failure() const { return *failure_; }
    template <class Reason>
    Reason reason() const {
        return static_cast<Reason>(failure_->reason);
    }

private:
    std::optional<Failure> failure_;
};
