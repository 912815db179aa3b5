#include "app/talvix_bingo_app.h"

void TalvixBingoApp::show_bingo_popup() {}
void TalvixBingoApp::process_popup_verify() {}
bool TalvixBingoApp::check_pattern_win(const CardRecord&) const { return false; }
void TalvixBingoApp::close_pop_and_continue(std::optional<QString>) {}
