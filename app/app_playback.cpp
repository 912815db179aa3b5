#include "app/talvix_bingo_app.h"
