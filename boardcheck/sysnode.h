/* Reading and writing the small text nodes of sysfs that the test items check and switch. */
#pragma once

/* Reads at most max bytes into text (NUL-terminated, text holds max + 1); bytes read or -1. */
int node_read(const char* path, char* text, int max);
/* Writes length bytes of text to the node opened read-write; 0, or -1 when not all were. */
int node_write(const char* path, const char* text, int length);
int node_exists(const char* path);
