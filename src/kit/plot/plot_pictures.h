// The three pictures sstkit draws, as PLplot calls on an open page.
//
// Contract (each function draws one whole page; call it as the `draw` of
// write_picture, between plinit and plend, see plot_output.h):
//   - draw_run_picture(name, samples): the run's sample (index k - 1 is step
//     k) in K against model time on a date axis over the whole run period
//     (2007-11-15 to 2008-04-01; step n at n x 90 s). Steps where the
//     bracket (MA, MB) changes are marked by dashed lines and each bracket is
//     named by its months ("Nov-Dec"); calendar months are named above the
//     panel. Below, FA and FB of the steps present. NaN and infinite samples
//     are not joined into the line: they are marked in their own colour at
//     the bottom of the panel and counted in the title. A run of no steps
//     draws the empty axes and says so.
//   - draw_field_picture(name, values): the 227 x 351 field (79677 values,
//     first index fastest) as a colour image, i across and j up, square
//     cells, with a colour bar in K over the finite range; NaN, +Inf and
//     -Inf cells in their own colours (half a cell larger all round, so that a
//     single one shows); the sample point (30, 30) marked with
//     its value; the counts of NaN and infinities in the title.
//   - draw_compare_picture(ref_name, test_name, ref, test): over model time,
//     the ulp distance of test from ref (largest per column of the plot) and
//     below it the signed difference test - ref in K (its range per column);
//     the first divergence marked and named with its step, date and both
//     values; steps where only one side is NaN marked apart; when the runs
//     differ in length, the steps only one of them holds are shaded.
//   - Titles name the inputs; axes carry units. The functions do not fail;
//     they only draw.
//
// Example: write_picture("run.png", "pngcairo",
//   [&] { draw_run_picture("run1", samples); }).
#pragma once

#include <span>
#include <string>

namespace sstwalk::kit {

void draw_run_picture(const std::string& name, std::span<const float> samples);
void draw_field_picture(const std::string& name, std::span<const float> values);
void draw_compare_picture(const std::string& ref_name, const std::string& test_name,
                          std::span<const float> ref, std::span<const float> test);

}  // namespace sstwalk::kit
