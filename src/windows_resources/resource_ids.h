// The numbers of the Windows program's resources, shared by tandrel.rc and the code that loads them.
#pragma once

// The application icon group (seven sizes, 16 to 256 pixels).
#define TANDREL_ICON_ID 1
