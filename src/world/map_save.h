#pragma once
// Saving the map as the player has it. Main thread only.

// Writes the whole map to "vxl/<seconds since 1970>.vxl" under the map read
// lock and adds the chat line "Saved map as ..." in red; the path goes into
// `path` (may be null). A file that cannot be written is skipped: the line
// still appears.
void map_save(char* path, int path_size);
