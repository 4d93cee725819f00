// The supported-server check of the shared support library.
#pragma once

// 1 when the management processor's PCI function of generation ZarnGen is present.
int system_is_supported(int ZarnGen);
