#!/bin/sh
# Every subcommand's own --help as a help2man include section, so that the
# manual page documents each command's options, not only the top level.
# usage: man_commands.sh KZPLAY OUT
set -e
{
  echo '[COMMANDS]'
  for command in info frames export stream sample play; do
    echo ".SS kzplay $command"
    echo '.nf'
    # The top level's footer (times, keys, exit codes) is on the page once.
    # A line that starts with a dot or a quote would be read as a request.
    "$1" "$command" --help | sed -e '/^With FILEs and no command/,$d' -e "s/^\([.']\)/\\\\\&\1/"
    echo '.fi'
  done
} > "$2"
