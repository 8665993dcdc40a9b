# The product this launcher is built for: the one place to make it yours.
# Copy this file, change the values and configure with
#   cmake --preset windows -DSETUP_PRODUCT_FILE=/path/to/your/product.cmake
# Each value is checked at configure time.

# The product code under which the product registers its uninstall key:
# a brace-enclosed GUID, 38 characters.
set(SETUP_PRODUCT_CODE "{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}")

# The version block's LegalCopyright: printable ASCII, no quotation mark or
# backslash, at most 200 characters.
set(SETUP_LEGAL_COPYRIGHT "Copyright (C) 2026 The Setup.exe authors")

# The icon, relative to this file or absolute: a text drawing (.txt, see
# setup_icon.txt) or an .ico holding exactly one 16x16, 16-colour image.
set(SETUP_ICON "setup_icon.txt")
