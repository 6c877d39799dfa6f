// Defines one global int with external linkage, initialised to zero.
int quorvel_platform_anchor = 0;
