#!/usr/bin/env bash
# tarvex-cli's command line: help on the tool and on each command, wrong
# usage (exit 2), failures (exit 1) with "tarvex-cli: " messages on
# standard error and nothing on standard output, kind options, and images
# that are not what they claim.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

commands="volumes ls cat info mkdir rmdir rm mv check get put newfs unwrap"

for help in --help -h help; do
  expect_cli 0 "$help"
  expect_contains "tool help ($help)" "$out" "Usage: tarvex-cli COMMAND [OPTIONS] IMAGE [ARGS...]"
  for c in $commands; do
    expect_contains "tool help lists $c" "$out" "  $c "
  done
done
for c in $commands; do
  expect_cli 0 "$c" --help
  expect_contains "$c --help" "$out" "Usage: tarvex-cli $c"
  expect_cli 0 help "$c"
  expect_contains "help $c" "$out" "Usage: tarvex-cli $c"
done
expect_contains "ls help shows -n" "$(
  "$cli" ls --help
)" "-n N"

# Wrong usage: exit 2, a message and a hint on standard error, nothing on
# standard output.
usage_cases=(
  ""
  "frobnicate x.img"
  "ls"
  "ls --frob x.img"
  "ls x.img a b"
  "cat x.img"
  "mv x.img a"
  "get x.img a"
  "put x.img"
  "info x.img extra"
  "newfs"
  "unwrap x.bin"
  "unwrap x.bin a b"
  "ls -n"
  "help frobnicate"
)
for args in "${usage_cases[@]}"; do
  # shellcheck disable=SC2086
  expect_cli 2 $args
  expect_contains "usage error message for '$args'" "$err" "tarvex-cli: "
  expect_contains "usage hint for '$args'" "$err" "Try 'tarvex-cli --help'."
  expect_eq "nothing on stdout for '$args'" "$out" ""
done

# Failures: exit 1.
expect_cli 1 ls "$work/does-not-exist.img"
expect_contains "missing image" "$err" "tarvex-cli: "
expect_eq "nothing on stdout for a missing image" "$out" ""
truncate -s 3M "$work/zero.img"
expect_cli 1 ls "$work/zero.img"
expect_contains "no HFS volume" "$err" "no HFS volume found"
head -c 1474560 /dev/urandom >"$work/noise.img"
expect_cli 1 ls "$work/noise.img"
expect_contains "a diskette of noise" "$err" "can't be mounted"
expect_cli 1 info "$work/noise.img"

# Kind options.
expect_cli 0 newfs "$work/floppy.img"
expect_cli 0 volumes --disk "$work/floppy.img"
expect_eq "--disk on a diskette image" "$out" "$(printf '0\t0x80\t0\tUntitled <VOLUME>\traw')"
expect_cli 0 ls --disk "$work/floppy.img"
expect_cli 0 volumes --floppy "$work/floppy.img"
expect_eq "--floppy" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\traw')"
expect_cli 0 volumes "$work/floppy.img" --disk
expect_eq "a kind option after the image" "$out" "$(printf '0\t0x80\t0\tUntitled <VOLUME>\traw')"
expect_cli 0 volumes --disk "$work/floppy.img" "$work/floppy.img"
expect_eq "a kind option before one of two images" "$out" \
  "$(printf '0\t0x0\t0\tA: <VOLUME>\traw\n1\t0x80\t0\tUntitled <VOLUME>\traw')"
# A diskette image is attached read-only for reading commands and can still
# be read; `--` ends the options.
expect_cli 0 ls -- "$work/floppy.img"
cp "$work/floppy.img" "$work/-dash.img"
expect_cli 0 ls -- "$work/-dash.img"
expect_cli 0 mkdir "$work/floppy.img" -- "-n"
expect_cli 0 ls "$work/floppy.img"
expect_eq "a folder named -n" "$out" "-n"

finish
