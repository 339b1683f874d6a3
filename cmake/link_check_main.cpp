// The program of the link checks (src/CMakeLists.txt): it runs nothing; what
// matters is that a room links whole against only what it declares.
int main() {
    return 0;
}
