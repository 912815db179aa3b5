#include "app/talvix_bingo_app.h"

void TalvixBingoApp::open_second_screen() {}
void TalvixBingoApp::close_second_screen() {}
void TalvixBingoApp::update_tv_frame() {}
void TalvixBingoApp::draw_tv_static_elements() {}
void TalvixBingoApp::clear_tv_verification() {}
