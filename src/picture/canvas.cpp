/*
 * Reserves the storage behind both shared picture buffers: 256,000 and 8,000 bytes.
 */
#include "picture/canvas.h"

FrameBuffer frame_buffer;
CellBuffer cell_buffer;
