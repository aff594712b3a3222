// What palgrid is expected to print, built from the readable Japanese (see sjis.h): the
// designed Shift_JIS bytes, or UTF-8 where a test passes Shown::utf8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/sjis.h"

namespace test {

inline std::string banner() { return "palgrid 1.0 Copyright (c) 2026 palgrid\n"; }
inline std::string usage_banner() { return "palgrid 1.0  Copyright (c) 2026 palgrid\n"; }

inline std::string ask_source(Shown form = Shown::shift_jis) {
  return shown("変換元のbmpファイル名は？", form);
}
inline std::string ask_target(Shown form = Shown::shift_jis) {
  return shown("変換先のcsvファイル名は？", form);
}
inline std::string press_enter(Shown form = Shown::shift_jis) {
  return shown("終了します。エンターキーを押してください。\n", form);
}
inline std::string run_stopped(Shown form = Shown::shift_jis) {
  return shown("処理を中止します。\n", form);
}

inline std::string name_lines(const std::string& source, const std::string& target,
                              Shown form = Shown::shift_jis) {
  return shown_format(form, "変換元bmpファイル名は[%s]\n", source.c_str()) +
         shown_format(form, "出力csvファイル名は[%s]\n", target.c_str());
}

inline std::string open_failed(const std::string& name, Shown form = Shown::shift_jis) {
  return shown_format(form, "%sのオープンに失敗しました\n", name.c_str());
}

inline std::string write_failed(const std::string& name, Shown form = Shown::shift_jis) {
  return shown_format(form, "%sの書き込みに失敗しました\n", name.c_str());
}

inline std::string scratch_failed(const std::string& folder, Shown form = Shown::shift_jis) {
  return shown_format(form, "一時フォルダ[%s]に作業用のファイルを書き込めませんでした。\n",
                      folder.c_str());
}

// The folder for temporary files that a program run by a test uses.
inline std::string temporary_folder_of_runs() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// The stop line is already included, so a test must not add run_stopped again. A width of exactly
// 16384 is still accepted: the fault tests convert such a bitmap with status 0.
inline std::string too_wide(Shown form = Shown::shift_jis) {
  return shown("画像の横幅が16384ピクセルを超えていてExcelで処理できないサイズです。\n", form) +
         run_stopped(form);
}

inline std::string not_8bit(Shown form = Shown::shift_jis) {
  return shown("256モードbmpファイルではありません。\n", form) + run_stopped(form);
}

// Both halves are padded to four hex digits, so (2, 0) gives "biClrUsedL=0002   biClrUsedH=0000".
inline std::string clr_used_line(unsigned low, unsigned high) {
  return shown_format(Shown::shift_jis, "biClrUsedL=%04X   biClrUsedH=%04X\n", low, high);
}

// The lines between the clr_used line and the first progress counter.
inline std::string size_lines(int width, int height, int palette_count,
                              Shown form = Shown::shift_jis) {
  // The width ends with a comma and a space instead of a newline, so width and height share one
  // console line.
  return shown_format(form, "画像幅=%dピクセル, ", width) +
         shown_format(form, "画像高さ=%dピクセル\n", height) +
         shown_format(form, "使用パレット数=%d\n", palette_count);
}

// The leading carriage return and missing newline make each counter overwrite the one before. Row
// 40 shows as 00040.
inline std::string progress(std::int64_t row, Shown form = Shown::shift_jis) {
  return shown_format(form, "\r%05lld行を処理中", static_cast<long long>(row));
}

inline std::string progress_rows(std::int64_t height, Shown form = Shown::shift_jis) {
  std::string out;
  // Rows count from 1 up to and including height; a height of 0 gives an empty string.
  for (std::int64_t row = 1; row <= height; ++row) out += progress(row, form);
  return out;
}

inline std::string usage_text(Shown form = Shown::shift_jis) {
  return usage_banner() +
         shown(
             "オペランドの数が正しくありません。以下の使用方法を参照してください。\n"
             "使用方法：palgrid [8bit-bmpファイル名] [出力csvファイル名]\n"
             "　なお、オペランドを省略すると対話形式で実行可能です。\n"
             "このプログラムは8ビットbmpファイルの内容をcsvファイルに出力するものです。\n"
             "入力ファイルは8ビットbmpファイル（インデックスカラー）でなければなりません。\n"
             "出力ファイルの構造は以下の通りです。\n"
             "　１行目：横幅、縦幅\n"
             "　２行目：青パレット（0から255番まで)\n"
             "　３行目：緑パレット（0から255番まで)\n"
             "　４行目：赤パレット（0から255番まで)\n"
             "　５行目以降：ビットマップ本体。色はパレットの番号で表す(0～0FFH）。\n"
             "　　　　　なお、行は、画像の最も下からになります。\n",
             form) +
         press_enter(form);
}

// A palette line of 256 values: `first` values as given, the rest 0.
inline std::string palette_line(const std::string& first, int given) {
  std::string line = first;
  for (int i = given; i < 256; ++i) line += ",0";
  return line + "\n";
}

// The CSV of the 2 x 2 example (two_by_two_bitmap).
inline std::string two_by_two_csv() {
  const std::string line = palette_line("0,255", 2);
  return "2,2\n" + line + line + line + "1,0\n0,1\n";
}

// The console of the 2 x 2 example after the name lines.
inline std::string two_by_two_console(Shown form = Shown::shift_jis) {
  return clr_used_line(2, 0) + size_lines(2, 2, 2, form) + progress_rows(2, form) + "\r";
}

// gridpal's name lines and its size line.
inline std::string gridpal_name_lines(const std::string& csv, const std::string& bitmap) {
  return shown_format(Shown::shift_jis, "変換元csvファイル名は[%s]\n", csv.c_str()) +
         shown_format(Shown::shift_jis, "出力bmpファイル名は[%s]\n", bitmap.c_str());
}

inline std::string gridpal_size_line(int width, int height) {
  return shown_format(Shown::shift_jis, "画像幅=%dピクセル, ", width) +
         shown_format(Shown::shift_jis, "画像高さ=%dピクセル\n", height);
}

// The lines of an existing target of another kind, kept: `kind` in readable Japanese.
inline std::string target_kept(const std::string& name, const std::string& kind) {
  return open_failed(name) +
         shown_format(Shown::shift_jis, "このファイルは%sです。書き換えずにそのまま残しました。\n",
                      shown(kind, Shown::shift_jis).c_str()) +
         run_stopped();
}

inline std::string new_content_kept(const std::string& temporary) {
  return shown_format(Shown::shift_jis, "新しい内容はすべて%sに残してあります。\n",
                      temporary.c_str());
}

}  // namespace test
