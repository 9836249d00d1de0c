// The decoder's output over a corpus of streams, for checking that a change keeps
// every stream's bytes: each file named on stdin is decoded in a fresh child process
// (clean decoder state; on Windows in this process, a crash ending the list), whole
// and in 700-byte chunks; prints the status, the image size and its FNV-1a hash.
// Built and run by decoder_corpus_hash.sh, and for the 32-bit DLL under Wine by
// decoder_corpus_hash_win32.sh.
#include <stdio.h>
#include <string.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>
#include <iostream>
#include "include/rastra.h"

static uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}
static HGLOBAL BlockOf(const std::vector<uint8_t>& d, size_t at, size_t n) {
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, n ? n : 1);
  if (n) {
    memcpy(GlobalLock(b), d.data() + at, n);
    GlobalUnlock(b);
  }
  return b;
}
static std::string Describe(int status, HGLOBAL img) {
  char buf[64];
  if (!img) {
    snprintf(buf, sizeof buf, "status %d", status);
    return buf;
  }
  const uint8_t* p = (const uint8_t*)GlobalLock(img);
  snprintf(buf, sizeof buf, "ok %lu %08x", (unsigned long)GlobalSize(img), Fnv(p, GlobalSize(img)));
  GlobalUnlock(img);
  GlobalFree(img);
  return buf;
}
static void One(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::vector<uint8_t> d;
  int c;
  while ((c = fgetc(f)) != EOF) d.push_back((uint8_t)c);
  fclose(f);
  HGLOBAL blk = BlockOf(d, 0, d.size());
  int w, h, st = 0;
  HGLOBAL img = JpgDecMainHGLOBAL(blk, (int)d.size(), &w, &h, &st);
  GlobalFree(blk);
  std::string whole = Describe(st, img);
  // chunked
  HGLOBAL out = nullptr;
  int r = 0;
  size_t at = 0;
  bool first = true;
  while (r == 0 && at < d.size()) {
    size_t n = d.size() - at < 700 ? d.size() - at : 700;
    HGLOBAL b = BlockOf(d, at, n);
    r = first ? JpgDecFirst(b, (int)n, &out) : JpgDecNext(b, (int)n, 0, &out);
    GlobalFree(b);
    at += n;
    first = false;
  }
  if (r == 0) r = JpgDecNext(nullptr, 0, 1, &out);
  std::string chunked = Describe(r == 1 ? 0 : r, out);
  printf("%s | %s | %s\n", path.substr(path.rfind('/') + 1).c_str(), whole.c_str(),
         chunked == whole ? "chunks-equal" : ("CHUNKS " + chunked).c_str());
}
int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
#ifdef _WIN32
    One(path);
    fflush(stdout);
    continue;
#else
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      One(path);
      fflush(stdout);
      _exit(0);
    }
    int s;
    waitpid(pid, &s, 0);
    if (!WIFEXITED(s) || WEXITSTATUS(s) != 0) printf("%s | CRASH\n", path.c_str());
#endif
  }
}
