// Owns the precompiled headers that one family of test programs reuses.
int main() { return 0; }
