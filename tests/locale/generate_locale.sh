#!/bin/sh
# Generates one locale (for example de_DE.UTF-8) into a folder of its own, for tests that run
# with LOCPATH pointing there: no root and no system-wide locale needed. The sources come with
# the "locales" package, localedef with the C library.
set -u
folder=$1
name=$2
mkdir -p "$folder" || exit 1
localedef -c -i "${name%%.*}" -f "${name#*.}" "$folder/$name"
status=$?
# 1 means warnings only: the locale was written.
if [ "$status" -gt 1 ] || [ ! -d "$folder/$name" ]; then
  echo "cannot generate the locale $name (is the locales package installed?)" >&2
  exit 1
fi
