// A module without the effect export, for the host's refusal of it.
extern "C" int NotTheEffectExport() { return 0; }
