// A whole new chart part for a chart made in the program.
#include "sheet/chart/ChartPartWrite.h"

QelError ChartPartWriteNew(ChartModel*, MemSheet*, bool, ByteBuf*) { return generalErrNotImplemented; }
