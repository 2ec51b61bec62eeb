// Runs the case generator, then evaluates every script literal it wrote in a real JavaScript
// engine, in strict and in sloppy mode, and compares the resulting text with the expected UTF-8
// byte for byte.
// Usage: node check_roundtrip.mjs <script_literal_roundtrip_cases> <cases-file> [count] [seed]
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const [generator, casesFile, ...generatorArgs] = process.argv.slice(2);
if (!generator || !casesFile) {
  console.error("usage: node check_roundtrip.mjs <generator> <cases-file> [count] [seed]");
  process.exit(2);
}
execFileSync(generator, [casesFile, ...generatorArgs], { stdio: "inherit" });

const lines = readFileSync(casesFile, "utf8").split("\n");
if (lines.at(-1) === "") lines.pop();
const context = vm.createContext(Object.create(null));
const show = (hex) => (hex === "" ? "(empty)" : hex);

function evaluate(literal, strict) {
  // The parentheses keep the literal out of the directive prologue: it is an expression.
  const value = vm.runInContext(`${strict ? '"use strict"; ' : ""}(${literal})`, context);
  if (typeof value !== "string") throw new Error(`evaluates to a ${typeof value}, not a string`);
  return Buffer.from(value, "utf8").toString("hex");
}

let passed = 0;
const failures = [];
lines.forEach((line, index) => {
  const space = line.indexOf(" ");
  const expected = line.slice(0, space);
  const literal = line.slice(space + 1);
  const problems = [];
  if (space < 0 || !/^(?:[0-9a-f]{2})*$/.test(expected)) problems.push("malformed line");
  else if (literal.length < 2 || !literal.startsWith('"') || !literal.endsWith('"'))
    problems.push("not enclosed in double quotes");
  else {
    for (const strict of [true, false]) {
      const mode = strict ? "strict" : "sloppy";
      try {
        const actual = evaluate(literal, strict);
        if (actual !== expected) problems.push(`${mode}: got ${show(actual)}`);
      } catch (error) {
        problems.push(`${mode}: ${error.name}: ${error.message}`);
      }
    }
  }
  if (problems.length === 0) ++passed;
  else failures.push({ line: index + 1, expected, literal, problems });
});

for (const failure of failures.slice(0, 20)) {
  console.error(`line ${failure.line}: literal ${JSON.stringify(failure.literal)}`);
  console.error(`  expected ${show(failure.expected)}`);
  for (const problem of failure.problems) console.error(`  ${problem}`);
}
if (failures.length > 20) console.error(`… and ${failures.length - 20} more`);
if (lines.length === 0) console.error(`no cases in ${casesFile}`);
console.log(`script literal round trip through node ${process.version}: ${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 && lines.length > 0 ? 0 : 1);
