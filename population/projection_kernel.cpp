// The table projection for the baseline instruction set.
#include "projection_tables.h"

#define PROJECTION_NAME project_with_table
#include "projection_tables_kernel.inc"
