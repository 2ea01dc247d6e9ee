// The table projection compiled for AVX2 (no FMA: the same bits as the
// baseline unit).
#include "projection_tables.h"

#define PROJECTION_NAME project_with_table_avx2
#include "projection_tables_kernel.inc"
