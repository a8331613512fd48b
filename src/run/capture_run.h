// One capture, from console set-up to the closing report.
#pragma once
#include <cstdint>

// Runs the whole capture and ends the process with its exit status.
[[noreturn]] void capture_run(int count, char** arguments, char* const* environment);

// Composes the closing report into text (at least REPORT_SIZE bytes).
// 48 characters, a total of up to 20 digits, a count of up to 10, the zero.
constexpr uint16_t REPORT_SIZE = 48 + 20 + 10 + 1;
void compose_report(char* text, uint64_t bytes_copied, uint32_t file_count);
