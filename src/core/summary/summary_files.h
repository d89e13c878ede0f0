#pragma once

// The summary table as files: the saved summary (.qls), which is read back, and the TXT, HTML
// and spreadsheet exports. Every file is written as well-formed UTF-8, the program's text (the
// bytes of a file name that are not UTF-8 are written as U+FFFD), to a temporary name in the
// target's folder and renamed into place when complete, so a failed write never leaves half a
// file under the name the user chose.

#include <filesystem>
#include <string>

#include "summary/summary_table.h"

namespace quillet {

// The saved summary as text: "columns,rows", one "cw column,width" line per column, then one
// "column,row,text" line per non-empty cell, rows from 0 and columns from 0; every line ends in
// CR LF, and inside a cell CR is written as a tab and LF as a backspace.
std::string SavedSummaryText(const SummaryTable& table);
void WriteSavedSummary(const SummaryTable& table, const std::filesystem::path& target);

// Reads a saved summary into a new table of the size its first line gives; lines that name a
// column width or a cell outside that size are skipped, and a cell keeps its text up to the
// first carriage return (a tab in the file, or a carriage return as it stands). The table
// starts empty rather than keeping what an earlier table held, so the cells shown are exactly
// those of the file. Bytes that are not UTF-8 are read as Windows-1252. Throws Error("File %s not
// found") when the file cannot be opened, and Error("File contains no data or corrupt file %s")
// when the first line gives no columns or no rows, or a size beyond what a summary can hold.
SummaryTable ReadSavedSummary(const std::filesystem::path& path);

// The grid as text: each row's cells separated by tabs, rows separated by CR LF, no line break
// after the last row. The window puts the same text on the clipboard.
std::string SummaryAsText(const SummaryTable& table);
void WriteSummaryText(const SummaryTable& table, const std::filesystem::path& target);

// The values that the desktop's theme colours have in an HTML export.
struct SystemColourValues {
    Rgb menu{240, 240, 240};
    Rgb activeBorder{180, 180, 180};
};

// The grid as one HTML table: border 1, cell spacing 0, width 100%, one row per grid row and one
// non-wrapping cell per column, "</table><p>" at the end. Heading cells are bold on the
// active-border colour; other cells take the colour and alignment rules. Cell text is escaped,
// an empty cell is "<br>" and a line break inside a cell is "<br>". The file starts with a UTF-8
// byte order mark so that a browser reads characters such as "¡" right without a meta element.
std::string SummaryAsHtml(const SummaryTable& table, const SystemColourValues& colours = {});
void WriteSummaryHtml(const SummaryTable& table, const std::filesystem::path& target,
                      const SystemColourValues& colours = {});

// The spreadsheet export: every cell of the grid as text (carriage returns removed) in the
// block that starts at A1, in an Office Open XML workbook under the name given. Throws Error
// when the file cannot be written or the table has more rows or columns than a sheet holds.
void WriteSummarySpreadsheet(const SummaryTable& table, const std::filesystem::path& target);

}  // namespace quillet
