"""Files the network tests lay out for their servers."""
import os


def put(root, rel, data):
    """Writes data (text as UTF-8, or bytes) to root/rel, making the folders on the way."""
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
