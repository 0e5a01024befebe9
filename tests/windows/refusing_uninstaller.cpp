// Stands in for an older version's uninstaller that gives up (as one does over a running
// program): it removes nothing and ends with exit status 2, for the installer step of
// tests/stages/windows-test.sh.
int main() { return 2; }
