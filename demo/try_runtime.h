// Which module zorvat-try hands the library as LabVIEW's run-time
// (SetLVRTModule): null lets the library look it up as it does in any host,
// which finds the stand-in under its usual name. One file per case.
#pragma once

void *try_runtime_module();
