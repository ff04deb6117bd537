/* A library for testing the stand-in host: loadable, but no gateway. */
int hostTestNotAGateway(void)
{
    return 1;
}
