// The sort's collation and row moves (see Sort.h).
#include "sheet/edit/Sort.h"
