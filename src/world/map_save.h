#pragma once
// Saving the map as the player has it. Main thread only.

// Writes the whole map to "<seconds since 1970>.vxl" in the saved-maps folder
// (base/paths.h: "vxl" in portable mode): copied under the map
// lock (read), encoded and written from the copy with the lock released, into
// a file of its own beside the target that is flushed to the disk and renamed
// over it (base/file.h, file_write_atomic). The path goes into `path` (may be
// null). The red chat line says "Saved map as ..." only when the whole file is
// on the disk under its name; otherwise "Could not save map as ...: why", also
// logged as an error, and no partial file is left.
void map_save(char* path, int path_size);
