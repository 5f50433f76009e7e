#pragma once
// The version of the programs: the project version, followed by what
// `git describe` said when the build came from a checkout, e.g.
// "1.0.0 (git 4f2c1e9-dirty)".
const char* quarnel_version();
