#include "app/talvix_bingo_app.h"

void TalvixBingoApp::load_library() {}
bool TalvixBingoApp::save_library() { return true; }
void TalvixBingoApp::add_new_game() {}
void TalvixBingoApp::on_game_selected() {}
void TalvixBingoApp::rename_song_permanent() {}
void TalvixBingoApp::delete_single_track() {}
void TalvixBingoApp::delete_game() {}
void TalvixBingoApp::wipe_all_memory() {}
void TalvixBingoApp::refresh_game_selector() {}
