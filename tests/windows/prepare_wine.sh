#!/bin/sh
# Readies Wine for the Windows tests: builds the ja_JP.UTF-8 locale into the folder $1 (Wine
# then gives the process code page 932, as Japanese Windows does), and starts Wine once under
# each locale the tests use. The first start after a change of locale updates the Wine prefix,
# and that update's helpers can hold a run's pipes open for minutes: it happens here instead.
set -eu
locales="$1"
mkdir -p "$locales"
[ -e "$locales/ja_JP.UTF-8/LC_CTYPE" ] || localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
LANG=C.UTF-8 LC_ALL=C.UTF-8 wine cmd /c exit </dev/null >/dev/null 2>&1
LOCPATH="$locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine cmd /c exit </dev/null >/dev/null 2>&1
