#include "verify/pattern.h"

bool card_wins(const CardRecord&, const std::set<QString>&, const QString&) { return false; }
