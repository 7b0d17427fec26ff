/* The network utilities' interface control: bringing an interface down. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int ifc_init(void);
int ifc_down(const char* name);
void ifc_close(void);

#ifdef __cplusplus
}
#endif
