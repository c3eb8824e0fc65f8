// The program's I/O plan: which unit each file is on, the input file names,
// and the position number of every I/O statement.
//
// Contract:
//   - Constants only. The program flow and the time loop issue their
//     statements with these units and positions; sstkit's check predicts
//     sstwalk's failure reports from the same values, so the two cannot drift
//     apart.
//   - The monthly file of slot K is kMonthlyPrefix + K in two digits +
//     kMonthlySuffix ("monthly_sst07.bin"); the OPEN receives it blank-padded
//     to kMonthlyFileNameLength characters. The source name of every position
//     is kSourceName (app/io_statement.h).
//
// Example: a missing first monthly file fails at position kMonthlyReadLine
//   (19) on unit kMonthlyUnit (43).
#ifndef SSTWALK_APP_PROGRAM_IO_H
#define SSTWALK_APP_PROGRAM_IO_H

#include <cstdint>
#include <string_view>

namespace sstwalk {

// Units.
inline constexpr int32_t kListingUnit = 6;    // standard output
inline constexpr int32_t kStartTimeUnit = 8;  // tempo_init_sst.txt
inline constexpr int32_t kSampleUnit = 16;    // the record file, fort.16 or $FOR016
inline constexpr int32_t kMonthlyUnit = 43;   // each monthly file in turn

// Input files.
inline constexpr std::string_view kMonthlyPrefix = "monthly_sst";
inline constexpr std::string_view kMonthlySuffix = ".bin";
inline constexpr int32_t kMonthlyFileNameLength = 256;
inline constexpr std::string_view kStartTimeFile = "tempo_init_sst.txt";

// Statement positions.
inline constexpr int32_t kRewindLine = 13;
inline constexpr int32_t kGridSizeLine = 14;
inline constexpr int32_t kSlotDigitsLine = 16;
inline constexpr int32_t kMonthlyOpenLine = 18;
inline constexpr int32_t kMonthlyReadLine = 19;
inline constexpr int32_t kStartTimeOpenLine = 27;
inline constexpr int32_t kStartTimeReadLine = 28;
inline constexpr int32_t kStartTimeEchoLine = 29;
inline constexpr int32_t kRawBracketLine = 95;
inline constexpr int32_t kBracketLine = 106;
inline constexpr int32_t kStepNumberLine = 110;
inline constexpr int32_t kRawSlotsLine = 123;
inline constexpr int32_t kSampleWriteLine = 149;
inline constexpr int32_t kWeightsLine = 151;

}  // namespace sstwalk

#endif  // SSTWALK_APP_PROGRAM_IO_H
