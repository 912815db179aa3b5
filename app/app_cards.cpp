#include "app/talvix_bingo_app.h"

void TalvixBingoApp::load_cards_memory() {}
bool TalvixBingoApp::save_cards_memory() { return true; }
void TalvixBingoApp::generate_cards() {}
