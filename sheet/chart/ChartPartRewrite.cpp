// Saving a chart changed in the program over its old part.
#include "sheet/chart/ChartPartUpdate.h"

QelError ChartPartRewriteChart(ChartUpdater* updater) { return updater->UpdateChart(); }
