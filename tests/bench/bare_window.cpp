// The start-up benchmark's reference: a bare window of a given size, opened
// as the program opens its own (invisible, then shown, a 1.1 context), one
// cleared frame swapped; then the monotonic clock and its peak resident set
// (KiB) on standard output. Linked with the window system and GL alone, so
// nothing of the program is loaded.
//   bench_bare_window WIDTH HEIGHT

#include "process.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3 || !glfwInit()) return 1;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* w = glfwCreateWindow(std::atoi(argv[1]), std::atoi(argv[2]), "bare", nullptr, nullptr);
    if (!w) return 1;
    glfwShowWindow(w);
    glfwMakeContextCurrent(w);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(w);
    glfwPollEvents();
    bench::child_report({bench::monotonic_seconds(), bench::peak_rss_kib()});
}
