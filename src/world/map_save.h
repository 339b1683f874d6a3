#pragma once
// Saving the map as the player has it. Main thread only.

// Writes the whole map to "<seconds since 1970>.vxl" in the saved-maps folder
// (base/paths.h: "vxl" in portable mode) under the map read lock; the path goes into `path` (may be null). The red chat line says "Saved
// map as ..." only when the whole file was written and closed; otherwise
// "Could not save map as ...: why", also logged as an error, and no partial
// file is left.
void map_save(char* path, int path_size);
