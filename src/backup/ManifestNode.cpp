#include "ManifestNode.h"

_ManifestNode::_ManifestNode(_ManifestNode *parentNode, const _MbdbRecord &nodeRecord, const QString &nodeName)
    : name(nodeName), record(nodeRecord), parent(parentNode)
{
}

_ManifestNode::~_ManifestNode()
{
    qDeleteAll(children);
}
