"""Checks a model with Open3D as a script would, and prints what it found as
JSON: the same figures the page reports, where Open3D has them.

    python3 bench/mesh_open3d.py FILE

"seconds" runs from before the file is read to the last figure, leaving out
the start of Python and the import of Open3D; the driver times the whole
process apart. is_watertight pairs every triangle with every other to look
for self-intersections once the mesh is edge- and vertex-manifold: on a
closed model of a million triangles that alone would run for hours, so it is
called only when an edge of one triangle, or of three, already says no, and
it stops there.
"""
import json
import sys
import time

import numpy as np
import open3d as o3d


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    marks = {}

    def mark(name):
        marks[name] = time.perf_counter() - start

    mesh = o3d.io.read_triangle_mesh(path)
    mark("read")
    read_vertices = len(mesh.vertices)
    mesh.remove_duplicated_vertices()
    mark("merge")
    # With boundary edges allowed, only the edges of three triangles or more
    # count; without, the edges of one triangle too.
    non_manifold = len(np.asarray(mesh.get_non_manifold_edges(allow_boundary_edges=True)))
    not_two = len(np.asarray(mesh.get_non_manifold_edges(allow_boundary_edges=False)))
    mark("non_manifold_edges")
    edge_manifold = mesh.is_edge_manifold(allow_boundary_edges=True)
    mark("edge_manifold")
    watertight = mesh.is_watertight() if not_two else None
    mark("watertight")
    _, cluster_sizes, _ = mesh.cluster_connected_triangles()
    mark("clusters")
    box = mesh.get_axis_aligned_bounding_box()
    low = [float(x) for x in box.get_min_bound()]
    high = [float(x) for x in box.get_max_bound()]
    mark("bounds")
    seconds = time.perf_counter() - start

    print(json.dumps({
        "open3d": o3d.__version__,
        "seconds": seconds,
        "marks": marks,
        "triangles": len(mesh.triangles),
        "vertices_read": read_vertices,
        "vertices": len(mesh.vertices),
        "edge_manifold": bool(edge_manifold),
        "watertight": None if watertight is None else bool(watertight),
        "openEdges": not_two - non_manifold,
        "nonManifoldEdges": non_manifold,
        "bodies": len(cluster_sizes),
        "cluster_triangles": [int(n) for n in cluster_sizes],
        "min": low,
        "max": high,
        "sizeX": high[0] - low[0],
        "sizeY": high[1] - low[1],
        "sizeZ": high[2] - low[2],
    }))


if __name__ == "__main__":
    main()
