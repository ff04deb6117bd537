// The version text a Linux host asks every module for.
#include "mex.h"

extern "C" __attribute__((visibility("default"))) const char *mexVersion(void)
{
    static const char version[] = "MATLAB R14 native";
    return version;
}
