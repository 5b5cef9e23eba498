#pragma once

// Each serial port holds its terminal for the whole run, so a run on
// hundreds of ports needs more descriptors than the usual soft limit of
// 1024 gives; the hard limit is ours to take.
void raiseDescriptorLimit();

