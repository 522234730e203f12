/* String-table ids of the foundation layer's built-in messages; their English
   texts are in FoundationStrings.rc, which every Windows program linking the
   layer includes. */
#pragma once

#define IDS_REG_SET_DATA_FAILED 2200
