#pragma once
// Kept for the document writers, which are being rewritten: new code includes the header it needs.
#include "store/archivos.h"
#include "store/numeros.h"
