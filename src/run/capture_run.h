// One capture, from console set-up to the closing report.
#pragma once
#include <cstdint>

// Runs the whole capture and ends the process with its exit status.
[[noreturn]] void capture_run(int count, char** arguments, char* const* environment);

// Composes the closing report into text (at least REPORT_SIZE bytes).
constexpr uint16_t REPORT_SIZE = 69;  // 48 characters, two 10-digit numbers, the zero
void compose_report(char* text, uint32_t bytes_copied, uint32_t file_count);
