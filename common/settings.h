#pragma once

#include "common/result.h"

#include <QString>

// Reading the console's entry fields when a setting is used. `field` is the field's label as the
// console shows it ("Play(s):"), so that a failure names it.
//
// An integer setting takes a real number and drops its fraction toward zero ("42.9" gives 42).
// Anything that is not a finite number, or an integer outside the int range, fails.
Result<int> read_integer_setting(const QString& text, const QString& field);
Result<double> read_real_setting(const QString& text, const QString& field);

// Seconds (or any real) times 1000, truncated toward zero; values beyond the int range are
// clamped so that a huge but valid setting can never overflow a timer or mixer argument.
int to_whole_ms(double seconds);
