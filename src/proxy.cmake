# The remote-function proxy: zp_fetch and the proxied HTTP exchange.
