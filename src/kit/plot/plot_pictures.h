// The three pictures sstkit draws, for the commands that draw them: a run
// (run_picture.h), two runs compared (compare_picture.h) and a monthly field
// (field_picture.h); each header states its picture's contract. Each picture
// is laid out first by a pure function (what it shows: the window, the
// counts, the ranges, the ticks and their labels, the titles, made of the
// pieces in picture_layout.h) and then drawn from that layout by
// draw_picture (made of the PLplot calls in picture_drawing.h), as the `draw`
// of write_picture (plot_output.h).
#pragma once

#include "kit/plot/compare_picture.h"
#include "kit/plot/field_picture.h"
#include "kit/plot/run_picture.h"
