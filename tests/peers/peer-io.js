// What every peer script here shares: its events printed as one JSON object
// a line on standard output, and its command-line options.
'use strict';

function print(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

// The number after `name` on the command line, or `fallback`.
function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

// The text after `name` on the command line, or `fallback`.
function textOption(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

const flag = (name) => process.argv.includes(name);

module.exports = { print, option, textOption, flag };
