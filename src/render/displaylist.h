#pragma once
// Drawing quad lists (world/tesselator.h) with GL: straight from a
// Tesselator's arrays, or through a GPU copy (DisplayList) on one of two paths,
// buffer objects or display lists. Main thread only (the GL context).

#include "world/tesselator.h"

// Draws the quads of `t` from its arrays.
void tesselator_draw(const Tesselator* t);

enum DisplayListType { DISPLAYLIST_INT_QUADS = 0, DISPLAYLIST_FLOAT_QUADS = 1, DISPLAYLIST_FLOAT_POINTS = 2 };

// Chosen once at start-up: buffer objects when the GL major version is above 1
// and force_displaylist is off.
extern bool displaylist_use_buffers;
void displaylist_choose_path(int gl_major_version, int force_displaylist);

void displaylist_create(DisplayList* d, uint8_t has_normal, uint8_t has_color);
void displaylist_upload(DisplayList* d, uint32_t vertex_count, int type, const void* colors, const void* positions,
                        const void* normals);
// Draws every vertex (every group of a grouped list).
void displaylist_draw(const DisplayList* d, int type);

// Grouped lists: one buffer on the buffer path, one GL list per group on the
// other. group_vertices gives the vertices of each of `groups` ranges, stored
// one after the other from the first vertex; the arrays hold their sum.
void displaylist_create_grouped(DisplayList* d, uint8_t has_normal, uint8_t has_color, int groups);
void displaylist_upload_grouped(DisplayList* d, const uint32_t* group_vertices, int type, const void* colors,
                                const void* positions, const void* normals);
// Draws the groups whose bit is set in `mask` (bit g: group g), neighbouring
// ones in one call on the buffer path.
void displaylist_draw_groups(const DisplayList* d, int type, unsigned mask);
void displaylist_delete(DisplayList* d);
