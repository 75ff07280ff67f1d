#pragma once
// Resource identifiers shared by kavu.rc and the code. Macros, since the resource compiler reads
// nothing else.

#define KAVU_ICON 1
